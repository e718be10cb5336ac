#version 120
uniform sampler2D Texture0;  // water colour
uniform sampler2D Texture1;  // water bump
uniform sampler2D Texture2;  // the reflection, upright
uniform float ScrW;
uniform float ScrH;
uniform float Trans;  // seconds / 100: the waves' drift
varying vec2 baseUv;
varying vec2 bumpUv;
varying float facing;

void main() {
    float t = Trans * 30.0;
    // One bump layer drifting, bent by a slow swell across it.
    vec2 swell = vec2(sin(bumpUv.y * 3.0 + t * 4.0), cos(bumpUv.x * 2.5 - t * 3.0)) * 0.08;
    vec2 bump = (texture2D(Texture1, bumpUv + swell + vec2(t, t * 0.7)).rg - 0.5) * 0.08;
    // Far water looks calm: the waves fade toward the horizon, where the
    // mirror image ends.
    bump *= clamp(facing * 2.0, 0.1, 1.0);
    vec2 screen = gl_FragCoord.xy / vec2(ScrW, ScrH);
    vec3 mirror = texture2D(Texture2, screen + vec2(bump.x, -bump.y)).rgb;
    vec4 water = texture2D(Texture0, baseUv + bump * 2.0);
    float reflectivity = 0.35 + 0.45 * (1.0 - facing);
    vec3 c = mix(water.rgb, mirror, reflectivity);
    gl_FragColor = vec4(c * gl_Color.rgb, 0.8 + 0.2 * (1.0 - facing));
}

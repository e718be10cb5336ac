#version 120
// A calmer, more mirror-like sea with glints, for the photo.
uniform sampler2D Texture0;  // water colour
uniform sampler2D Texture1;  // water bump
uniform sampler2D Texture2;  // the reflection, upright
uniform float ScrW;
uniform float ScrH;
uniform float Trans;
varying vec2 baseUv;
varying vec2 bumpUv;
varying float facing;

void main() {
    float t = Trans * 20.0;
    vec2 b = texture2D(Texture1, bumpUv + vec2(t, -t * 0.6)).rg - 0.5;
    b *= clamp(facing * 2.0, 0.1, 1.0);  // calm toward the horizon
    vec2 screen = gl_FragCoord.xy / vec2(ScrW, ScrH);
    vec3 mirror = texture2D(Texture2, screen + vec2(b.x, -b.y) * 0.03).rgb;
    vec4 water = texture2D(Texture0, baseUv + b * 0.05);
    float glint = pow(max(0.0, b.x + b.y), 6.0) * 12.0;
    vec3 c = mix(water.rgb, mirror, 0.6 + 0.3 * (1.0 - facing)) + vec3(glint);
    gl_FragColor = vec4(c * gl_Color.rgb, 0.9);
}

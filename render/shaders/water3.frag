#version 120
// The sea as the scene texture sees it: colour and a faint reflection, so
// that glass and rivers show water behind them.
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
    vec2 b = texture2D(Texture1, bumpUv + vec2(Trans * 20.0)).rg - 0.5;
    b *= clamp(facing * 2.0, 0.1, 1.0);  // calm toward the horizon
    vec2 screen = gl_FragCoord.xy / vec2(ScrW, ScrH);
    vec3 mirror = texture2D(Texture2, screen + vec2(b.x, -b.y) * 0.04).rgb;
    vec4 water = texture2D(Texture0, baseUv + b * 0.05);
    vec3 c = mix(water.rgb, mirror, 0.25 * (2.0 - facing));
    gl_FragColor = vec4(c * gl_Color.rgb, 1.0);
}

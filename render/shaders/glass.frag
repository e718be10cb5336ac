#version 120
uniform sampler2D Texture0;  // the glass
uniform sampler2D Texture1;  // sphere map
uniform sampler2D Texture2;  // the blurred scene, stored upside down
uniform float ScrW;
uniform float ScrH;
varying vec2 baseUv;
varying vec2 sphereUv;
varying vec3 normalEye;

void main() {
    vec4 glass = texture2D(Texture0, baseUv);
    vec2 screen = gl_FragCoord.xy / vec2(ScrW, ScrH);
    vec2 bend = normalEye.xy * 0.03;
    vec3 behind = texture2D(Texture2, vec2(screen.x, 1.0 - screen.y) + bend).rgb;
    vec3 shine = texture2D(Texture1, sphereUv).rgb;
    vec3 c = mix(behind, glass.rgb, glass.a) + shine * 0.35;
    gl_FragColor = vec4(c * gl_Color.rgb, 0.6 + 0.4 * glass.a);
}

#version 120
// Vertical step: a nine-tap Gaussian down, read as five linear fetches
// (each fetch between two texels weighs both).
uniform sampler2D Texture0;  // the scene texture
varying vec2 uv;

void main() {
    const float texel = 1.0 / 256.0;
    vec4 sum = texture2D(Texture0, uv) * 0.2270270270;
    vec2 o1 = vec2(0.0, 1.3846153846 * texel * 1.5);
    vec2 o2 = vec2(0.0, 3.2307692308 * texel * 1.5);
    sum += (texture2D(Texture0, uv + o1) + texture2D(Texture0, uv - o1)) * 0.3162162162;
    sum += (texture2D(Texture0, uv + o2) + texture2D(Texture0, uv - o2)) * 0.0702702703;
    gl_FragColor = vec4(sum.rgb, 1.0) * gl_Color;
}

#version 120
// Horizontal step: a nine-tap Gaussian across.
uniform sampler2D Texture0;  // the scene texture
varying vec2 uv;

void main() {
    const float step = 1.0 / 256.0;
    vec4 sum = vec4(0.0);
    float weights[5];
    weights[0] = 0.2270270270;
    weights[1] = 0.1945945946;
    weights[2] = 0.1216216216;
    weights[3] = 0.0540540541;
    weights[4] = 0.0162162162;
    sum += texture2D(Texture0, uv) * weights[0];
    for (int i = 1; i < 5; i++) {
        vec2 o = vec2(float(i) * step * 1.5, 0.0);
        sum += texture2D(Texture0, uv + o) * weights[i];
        sum += texture2D(Texture0, uv - o) * weights[i];
    }
    gl_FragColor = vec4(sum.rgb, 1.0) * gl_Color;
}

#version 120
uniform sampler2D Texture0;  // the lava
uniform float Trans;
varying vec2 baseUv;
varying vec2 crawlUv;

void main() {
    vec3 a = texture2D(Texture0, baseUv).rgb;
    vec3 b = texture2D(Texture0, crawlUv).rgb;
    float pulse = 0.85 + 0.15 * sin(Trans * 20.0 + (baseUv.x + baseUv.y) * 6.0);
    vec3 heat = max(a, b) * pulse;
    heat += vec3(0.3, 0.08, 0.0) * pow(max(heat.r - 0.6, 0.0) * 2.5, 2.0);
    gl_FragColor = vec4(heat * gl_Color.rgb, gl_Color.a);
}

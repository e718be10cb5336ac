#version 120
uniform sampler2D Texture0;  // the cloth
varying vec2 baseUv;
varying float fold;

void main() {
    vec4 cloth = texture2D(Texture0, baseUv);
    gl_FragColor = vec4(cloth.rgb * fold * gl_Color.rgb, cloth.a * gl_Color.a);
}

#version 120
uniform sampler2D Texture0;
varying vec2 baseUv;
varying float light;

void main() {
    vec4 base = texture2D(Texture0, baseUv);
    gl_FragColor = vec4(base.rgb * light * gl_Color.rgb, base.a * gl_Color.a);
}

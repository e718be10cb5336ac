#version 120
uniform sampler2D Texture0;  // the leaves, cut out by alpha
varying vec2 baseUv;
varying vec2 shadowUv;
varying float light;

void main() {
    vec4 leaf = texture2D(Texture0, baseUv);
    gl_FragColor = vec4(leaf.rgb * light * gl_Color.rgb, leaf.a * gl_Color.a);
}

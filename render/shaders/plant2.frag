#version 120
uniform sampler2D Texture0;  // the leaves, cut out by alpha
varying vec2 baseUv;
varying float swayShade;

void main() {
    vec4 leaf = texture2D(Texture0, baseUv);
    gl_FragColor = vec4(leaf.rgb * swayShade * gl_Color.rgb, leaf.a * gl_Color.a);
}

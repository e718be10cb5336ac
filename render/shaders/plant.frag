#version 120
uniform sampler2D Texture0;  // the leaves, cut out by alpha
uniform sampler2D Texture1;  // the ground shadow
varying vec2 baseUv;
varying vec2 shadowUv;

void main() {
    vec4 leaf = texture2D(Texture0, baseUv);
    vec3 shade = texture2D(Texture1, shadowUv).rgb;
    gl_FragColor = vec4(leaf.rgb * shade * gl_Color.rgb, leaf.a * gl_Color.a);
}

#version 120
uniform sampler2D Texture0;  // the border
uniform sampler2D Texture1;  // the ground shadow
varying vec2 baseUv;
varying vec2 shadowUv;
varying float light;

void main() {
    vec4 base = texture2D(Texture0, baseUv);
    vec3 shade = texture2D(Texture1, shadowUv).rgb;
    gl_FragColor = vec4(base.rgb * shade * light * gl_Color.rgb, base.a * gl_Color.a);
}

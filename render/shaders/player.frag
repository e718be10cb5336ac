#version 120
uniform sampler2D Texture0;  // skin
uniform sampler2D Texture1;  // the hole's baked shadow
uniform sampler2D Texture2;  // the mesh's shine mask
uniform sampler2D Texture3;  // sphere map
varying vec2 baseUv;
varying vec2 shadowUv;
varying vec2 sphereUv;
varying float light;

void main() {
    vec4 skin = texture2D(Texture0, baseUv);
    float shade = mix(1.0, texture2D(Texture1, shadowUv).r, 0.6);
    float mask = texture2D(Texture2, baseUv).r;
    vec3 shine = texture2D(Texture3, sphereUv).rgb;
    vec3 c = skin.rgb * light * shade + shine * mask * 0.6;
    gl_FragColor = vec4(c * gl_Color.rgb, skin.a * gl_Color.a);
}

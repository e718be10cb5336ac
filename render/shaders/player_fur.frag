#version 120
// Strands: a fine pattern of the skin keeps some texels and drops the rest,
// more of them on the outer shells.
uniform sampler2D Texture0;  // skin
uniform sampler2D Texture1;  // the hole's baked shadow
uniform sampler2D Texture2;  // the mesh's mask: no fur where it shines
uniform sampler2D Texture3;  // sphere map
uniform float FURsize;
varying vec2 baseUv;
varying vec2 shadowUv;
varying vec2 sphereUv;
varying float light;

void main() {
    vec4 skin = texture2D(Texture0, baseUv);
    vec2 cell = floor(baseUv * 256.0);
    float strand = fract(sin(dot(cell, vec2(12.9898, 78.233))) * 43758.5453);
    float mask = texture2D(Texture2, baseUv).r;
    float keep = step(FURsize, strand) * (1.0 - mask);
    float shade = mix(1.0, texture2D(Texture1, shadowUv).r, 0.6);
    vec3 sheen = texture2D(Texture3, sphereUv).rgb * 0.15;
    vec3 c = skin.rgb * light * shade + sheen;
    gl_FragColor = vec4(c * gl_Color.rgb, keep * gl_Color.a);
}

#version 120
// Strands: where the mesh's mask marks fur (its green), a fine pattern of
// the skin keeps some texels and drops the rest, more of them on the outer
// shells; the rest of the body grows none.
uniform sampler2D Texture0;  // skin
uniform sampler2D Texture1;  // the hole's baked shadow
uniform sampler2D Texture2;  // the mesh's mask: fur in green
uniform sampler2D Texture3;  // sphere map
uniform float FURsize;
varying vec2 baseUv;
varying vec2 shadowUv;
varying vec2 sphereUv;
varying float light;

// The sky and the ground around the course along the reflection that a
// sphere-map coordinate stands for; the sphere map itself adds the glare.
vec3 Surroundings(vec2 uv) {
    vec2 n = 2.0 * uv - 1.0;
    float nz = sqrt(max(1.0 - dot(n, n), 0.0));
    float up = 2.0 * nz * n.y;
    vec3 horizon = vec3(0.9, 0.95, 1.0);
    return up > 0.0 ? mix(horizon, vec3(0.35, 0.55, 0.95), min(1.0, up * 1.4))
                    : mix(horizon, vec3(0.35, 0.45, 0.3), min(1.0, -up * 3.0));
}

void main() {
    vec4 skin = texture2D(Texture0, baseUv);
    vec2 cell = floor(baseUv * 256.0);
    float strand = fract(sin(dot(cell, vec2(12.9898, 78.233))) * 43758.5453);
    float fur = step(0.5, texture2D(Texture2, baseUv).g);
    float keep = step(FURsize, strand) * fur;
    float shade = mix(1.0, texture2D(Texture1, shadowUv).r, 0.6);
    vec3 sheen = (Surroundings(sphereUv) + texture2D(Texture3, sphereUv).rgb) * 0.15;
    vec3 c = skin.rgb * light * shade + sheen;
    gl_FragColor = vec4(c * gl_Color.rgb, keep * gl_Color.a);
}

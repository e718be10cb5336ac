#version 120
uniform sampler2D Texture0;  // skin
uniform sampler2D Texture1;  // the hole's baked shadow
uniform sampler2D Texture2;  // the mesh's shine mask
uniform sampler2D Texture3;  // sphere map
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
    float shade = mix(1.0, texture2D(Texture1, shadowUv).r, 0.6);
    float mask = texture2D(Texture2, baseUv).r;
    vec3 shine = Surroundings(sphereUv) + texture2D(Texture3, sphereUv).rgb;
    vec3 c = skin.rgb * light * shade + shine * mask * 0.6;
    gl_FragColor = vec4(c * gl_Color.rgb, skin.a * gl_Color.a);
}

#version 120
uniform sampler2D Texture0;  // the glass
uniform sampler2D Texture1;  // sphere map
uniform sampler2D Texture2;  // the blurred scene, stored upside down
uniform float ScrW;
uniform float ScrH;
varying vec2 baseUv;
varying vec2 sphereUv;
varying vec3 normalEye;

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
    vec4 glass = texture2D(Texture0, baseUv);
    vec2 screen = gl_FragCoord.xy / vec2(ScrW, ScrH);
    vec2 bend = normalEye.xy * 0.03;
    vec3 behind = texture2D(Texture2, vec2(screen.x, 1.0 - screen.y) + bend).rgb;
    vec3 shine = Surroundings(sphereUv) + texture2D(Texture1, sphereUv).rgb;
    vec3 c = mix(behind, glass.rgb, glass.a) + shine * 0.35;
    gl_FragColor = vec4(c * gl_Color.rgb, 0.6 + 0.4 * glass.a);
}

#version 120
uniform sampler2D Texture0;  // the river
uniform sampler2D Texture1;  // sphere map
uniform sampler2D Texture2;  // the blurred scene, stored upside down
uniform float ScrW;
uniform float ScrH;
uniform float Trans;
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
    vec4 water = texture2D(Texture0, baseUv);
    vec2 ripple = vec2(sin(baseUv.y * 25.0 + Trans * 10.0), cos(baseUv.x * 20.0 - Trans * 8.0)) * 0.01;
    vec2 screen = gl_FragCoord.xy / vec2(ScrW, ScrH);
    vec3 behind = texture2D(Texture2, vec2(screen.x, 1.0 - screen.y) + ripple + normalEye.xy * 0.02).rgb;
    vec3 shine = Surroundings(sphereUv + ripple) + texture2D(Texture1, sphereUv + ripple).rgb;
    vec3 c = mix(behind, water.rgb, 0.55) + shine * 0.25;
    gl_FragColor = vec4(c * gl_Color.rgb, max(water.a, 0.7) * gl_Color.a);
}

#version 120
// The sea: its colour, two drifting bump layers and the mirrored scene.
varying vec2 baseUv;
varying vec2 bumpUv;
varying float facing;  // 1 looking straight down, 0 at grazing angles

void main() {
    vec4 ecPos = gl_ModelViewMatrix * gl_Vertex;
    vec3 n = normalize(gl_NormalMatrix * vec3(0.0, 1.0, 0.0));
    facing = abs(dot(normalize(-ecPos.xyz), n));
    baseUv = gl_MultiTexCoord0.xy;
    bumpUv = gl_Vertex.xz * 0.02;
    gl_FrontColor = gl_Color;
    gl_Position = ftransform();
}

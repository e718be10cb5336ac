#version 120
// The sea for the hole's last moments and the scene texture.
varying vec2 baseUv;
varying vec2 bumpUv;
varying float facing;

void main() {
    vec4 ecPos = gl_ModelViewMatrix * gl_Vertex;
    vec3 n = normalize(gl_NormalMatrix * vec3(0.0, 1.0, 0.0));
    facing = abs(dot(normalize(-ecPos.xyz), n));
    baseUv = gl_MultiTexCoord0.xy;
    bumpUv = gl_Vertex.xz * 0.015;
    gl_FrontColor = gl_Color;
    gl_Position = ftransform();
}

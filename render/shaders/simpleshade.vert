#version 120
// Plain objects lit by the sun.
varying vec2 baseUv;
varying float light;

void main() {
    vec4 ecPos = gl_ModelViewMatrix * gl_Vertex;
    vec3 n = normalize(gl_NormalMatrix * gl_Normal);
    vec3 l = normalize(gl_LightSource[0].position.xyz - ecPos.xyz);
    light = 0.6 + 0.4 * max(dot(n, l), 0.0);
    baseUv = gl_MultiTexCoord0.xy;
    gl_FrontColor = gl_Color;
    gl_Position = ftransform();
}

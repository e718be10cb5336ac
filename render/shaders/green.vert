#version 120
// The green: grass on the ground shadow, with a mown stripe in the sun.
varying vec2 baseUv;
varying vec2 shadowUv;
varying vec2 ground;
varying float light;

void main() {
    vec4 ecPos = gl_ModelViewMatrix * gl_Vertex;
    vec3 n = normalize(gl_NormalMatrix * gl_Normal);
    vec3 l = normalize(gl_LightSource[0].position.xyz - ecPos.xyz);
    light = 0.75 + 0.25 * abs(dot(n, l));
    ground = gl_Vertex.xz;
    baseUv = gl_MultiTexCoord0.xy;
    shadowUv = gl_MultiTexCoord1.xy;
    gl_FrontColor = gl_Color;
    gl_Position = ftransform();
}

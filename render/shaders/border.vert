#version 120
// Course borders and walls: texture, ground shadow and sun.
varying vec2 baseUv;
varying vec2 shadowUv;
varying float light;

void main() {
    vec4 ecPos = gl_ModelViewMatrix * gl_Vertex;
    vec3 n = normalize(gl_NormalMatrix * gl_Normal);
    vec3 l = normalize(gl_LightSource[0].position.xyz - ecPos.xyz);
    light = 0.65 + 0.35 * abs(dot(n, l));
    baseUv = gl_MultiTexCoord0.xy;
    shadowUv = gl_MultiTexCoord1.xy;
    gl_FrontColor = gl_Color;
    gl_Position = ftransform();
}

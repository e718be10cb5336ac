#version 120
// Metal: a polished reflection of the sky where the mask says so.
varying vec2 baseUv;
varying vec2 shadowUv;
varying vec3 reflected;  // eye-space reflection

void main() {
    vec4 ecPos = gl_ModelViewMatrix * gl_Vertex;
    vec3 n = normalize(gl_NormalMatrix * gl_Normal);
    reflected = reflect(normalize(ecPos.xyz), n);
    baseUv = gl_MultiTexCoord0.xy;
    shadowUv = gl_MultiTexCoord1.xy;
    gl_FrontColor = gl_Color;
    gl_Position = ftransform();
}

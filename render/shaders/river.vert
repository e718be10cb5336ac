#version 120
// Rivers: flowing water over the scene behind, with a sky shine.
uniform float Trans;  // the flow
varying vec2 baseUv;
varying vec2 sphereUv;
varying vec3 normalEye;

void main() {
    vec4 ecPos = gl_ModelViewMatrix * gl_Vertex;
    normalEye = normalize(gl_NormalMatrix * gl_Normal);
    vec3 r = reflect(normalize(ecPos.xyz), normalEye);
    float m = 2.0 * sqrt(r.x * r.x + r.y * r.y + (r.z + 1.0) * (r.z + 1.0));
    sphereUv = r.xy / m + 0.5;
    baseUv = gl_MultiTexCoord0.xy + vec2(0.0, -Trans * 2.0);
    gl_FrontColor = gl_Color;
    gl_Position = ftransform();
}

#version 120
// Plants on the course: leaves that sway in the wind, on the ground shadow.
uniform float Trans;  // the wind's phase
varying vec2 baseUv;
varying vec2 shadowUv;

void main() {
    vec4 p = gl_Vertex;
    float lift = clamp(1.0 - gl_MultiTexCoord0.y, 0.0, 1.0);  // the card's top sways, its foot stays
    p.x += sin(Trans * 4.0 + p.z * 0.5) * 0.25 * lift;
    p.z += cos(Trans * 3.0 + p.x * 0.5) * 0.15 * lift;
    baseUv = gl_MultiTexCoord0.xy;
    shadowUv = gl_MultiTexCoord1.xy;
    gl_FrontColor = gl_Color;
    gl_Position = gl_ModelViewProjectionMatrix * p;
}

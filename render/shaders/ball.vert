#version 120
// The ball: its skin, lit by the sun, darkened where the hole's baked
// shadow lies under it.
uniform mat4 objToWorld;  // the ball's matrix
varying vec2 baseUv;
varying vec2 shadowUv;
varying vec3 normalWorld;

void main() {
    vec4 world = objToWorld * gl_Vertex;
    shadowUv = vec2(world.x / 200.0 + 0.5, 0.5 - world.z / 200.0);
    normalWorld = normalize(mat3(objToWorld) * gl_Normal);
    baseUv = gl_MultiTexCoord0.xy;
    gl_FrontColor = gl_Color;
    gl_Position = ftransform();
}

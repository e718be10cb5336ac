#version 120
// The golfer: skin, the hole's shadow where it stands, and a sphere-map
// shine on the parts its mask marks (visors, buckles, scooter paint).
uniform mat4 objToWorld;  // the golfer's transform
varying vec2 baseUv;
varying vec2 shadowUv;
varying vec2 sphereUv;
varying float light;

void main() {
    vec4 world = objToWorld * gl_Vertex;
    shadowUv = vec2(world.x / 200.0 + 0.5, 0.5 - world.z / 200.0);
    vec4 ecPos = gl_ModelViewMatrix * gl_Vertex;
    vec3 n = normalize(gl_NormalMatrix * gl_Normal);
    vec3 r = reflect(normalize(ecPos.xyz), n);
    float m = 2.0 * sqrt(r.x * r.x + r.y * r.y + (r.z + 1.0) * (r.z + 1.0));
    sphereUv = r.xy / m + 0.5;
    vec3 nw = normalize(mat3(objToWorld) * gl_Normal);
    light = 0.55 + 0.45 * max(nw.y * 0.8 + 0.2, 0.0);
    baseUv = gl_MultiTexCoord0.xy;
    gl_FrontColor = gl_Color;
    gl_Position = ftransform();
}

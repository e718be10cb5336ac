#version 120
// One shell of the golfer's fur: the body pushed out along its normals.
uniform mat4 objToWorld;
uniform float FURsize;  // the shell's distance, 0.23 to 0.92
varying vec2 baseUv;
varying vec2 shadowUv;
varying vec2 sphereUv;
varying float light;

void main() {
    vec4 p = gl_Vertex + vec4(gl_Normal * FURsize * 6.0, 0.0);
    vec4 world = objToWorld * p;
    shadowUv = vec2(world.x / 200.0 + 0.5, 0.5 - world.z / 200.0);
    vec4 ecPos = gl_ModelViewMatrix * p;
    vec3 n = normalize(gl_NormalMatrix * gl_Normal);
    vec3 r = reflect(normalize(ecPos.xyz), n);
    float m = 2.0 * sqrt(r.x * r.x + r.y * r.y + (r.z + 1.0) * (r.z + 1.0));
    sphereUv = r.xy / m + 0.5;
    light = 0.6 + 0.4 * max(normalize(mat3(objToWorld) * gl_Normal).y, 0.0);
    baseUv = gl_MultiTexCoord0.xy;
    gl_FrontColor = vec4(gl_Color.rgb, gl_Color.a * (1.0 - FURsize * 0.8));
    gl_Position = gl_ModelViewProjectionMatrix * p;
}

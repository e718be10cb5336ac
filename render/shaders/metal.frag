#version 120
uniform sampler2D Texture0;  // the metal
uniform sampler2D Texture1;  // the ground shadow
uniform sampler2D Texture2;  // the polish mask
varying vec2 baseUv;
varying vec2 shadowUv;
varying vec3 reflected;

void main() {
    vec4 base = texture2D(Texture0, baseUv);
    vec3 shade = texture2D(Texture1, shadowUv).rgb;
    float polish = texture2D(Texture2, baseUv).r;
    vec3 r = normalize(reflected);
    vec3 sky = mix(vec3(0.45, 0.42, 0.38), vec3(0.75, 0.88, 1.0), clamp(r.y * 0.5 + 0.5, 0.0, 1.0));
    float glint = pow(max(r.y, 0.0), 16.0);
    vec3 c = base.rgb * shade * (1.0 - 0.5 * polish) + (sky * 0.5 + vec3(glint)) * polish * shade;
    gl_FragColor = vec4(c * gl_Color.rgb, base.a * gl_Color.a);
}

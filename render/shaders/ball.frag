#version 120
uniform sampler2D Texture0;  // the ball's skin
uniform sampler2D Texture1;  // the hole's baked shadow
varying vec2 baseUv;
varying vec2 shadowUv;
varying vec3 normalWorld;

void main() {
    vec3 sun = normalize(vec3(0.1, 1.0, 0.1));
    vec3 n = normalize(normalWorld);
    float shade = mix(1.0, texture2D(Texture1, shadowUv).r, 0.7);
    float diffuse = 0.45 + 0.55 * max(dot(n, sun), 0.0);
    float spec = pow(max(dot(n, sun), 0.0), 24.0) * 0.5 * shade;
    vec4 skin = texture2D(Texture0, baseUv);
    gl_FragColor = vec4(skin.rgb * diffuse * shade * gl_Color.rgb + vec3(spec), skin.a * gl_Color.a);
}

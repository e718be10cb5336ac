#version 120
uniform sampler2D Texture0;  // grass
uniform sampler2D Texture1;  // the ground shadow
varying vec2 baseUv;
varying vec2 shadowUv;
varying vec2 ground;
varying float light;

void main() {
    vec4 grass = texture2D(Texture0, baseUv);
    vec3 shade = texture2D(Texture1, shadowUv).rgb;
    float stripe = 0.96 + 0.04 * sign(sin((ground.x + ground.y) * 0.35));
    gl_FragColor = vec4(grass.rgb * shade * light * stripe * gl_Color.rgb, grass.a * gl_Color.a);
}

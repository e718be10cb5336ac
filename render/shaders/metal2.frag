#version 120
// The glow look of metal: only its polished parts shine.
uniform sampler2D Texture0;  // the polish mask (texture unit 2)
varying vec2 baseUv;
varying vec2 shadowUv;
varying vec3 reflected;

void main() {
    float polish = texture2D(Texture0, baseUv).r;
    float glint = 0.5 + 0.5 * max(normalize(reflected).y, 0.0);
    gl_FragColor = vec4(vec3(1.0, 0.85, 0.5) * polish * glint, 1.0);
}

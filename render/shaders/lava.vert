#version 120
// Lava: a slow crawl of the crust over the glow.
uniform float Trans;
varying vec2 baseUv;
varying vec2 crawlUv;

void main() {
    baseUv = gl_MultiTexCoord0.xy;
    crawlUv = gl_MultiTexCoord0.xy * 0.7 + vec2(Trans * 0.5, Trans * 0.3);
    gl_FrontColor = gl_Color;
    gl_Position = ftransform();
}

// Second post pass: a finishing touch of colour fringes toward the edges, a
// moving film grain and a vignette, animated by time and scaled by postfx.
// The fringes are whole pixels apart, so every read is an exact one, and the
// middle, where they are less than half a pixel, reads only its own texel.
@common
uniform sampler2D texture0;
uniform float postfx;
uniform float time;
@technique Finish
@pass
@state ZENABLE 0
@vertex
in vec3 inPosition;
in vec2 inTexCoord;
out vec2 uv;
flat out uvec2 grain;
void main() {
    gl_Position = vec4(inPosition, 1.0);
    uv = inTexCoord;
    grain = uvec2(fract(time * vec2(0.37, 0.61)) * 65536.0);
}
@fragment
in vec2 uv;
flat in uvec2 grain;
out vec4 outColor;
void main() {
    ivec2 q = ivec2(gl_FragCoord.xy);
    vec2 d = uv - 0.5;
    float k = dot(d, d);
    vec3 c = texelFetch(texture0, q, 0).rgb;
    // red a little outward, blue a little inward: up to three pixels at the corners
    ivec2 s = ivec2(floor(d * k * 12.0 * postfx + 0.5));
    if (s != ivec2(0)) {
        ivec2 top = textureSize(texture0, 0) - 1;
        c.r = texelFetch(texture0, clamp(q + s, ivec2(0), top), 0).r;
        c.b = texelFetch(texture0, clamp(q - s, ivec2(0), top), 0).b;
    }
    uvec2 h = uvec2(q) * uvec2(1664525u, 1013904223u) + grain;
    uint m = (h.x ^ h.y) * 747796405u;
    float n = float((m >> 16) ^ (m & 0xFFFFu)) / 65535.0 - 0.5;
    c += n * 0.04 * postfx;
    c *= mix(1.0, 1.0 - k * 1.2, postfx);
    outColor = vec4(clamp(c, 0.0, 1.0), 1.0);
}

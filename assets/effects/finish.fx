// Second post pass: a finishing touch animated by time and scaled by postfx: a
// moving film grain, a vignette, and a cold cast that creeps in toward the
// corners like frost on glass. One exact read a pixel, the rest is arithmetic.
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
    float k = dot(d, d) * postfx;
    vec3 c = texelFetch(texture0, q, 0).rgb;
    uvec2 h = uvec2(q) * uvec2(1664525u, 1013904223u) + grain;
    uint m = (h.x ^ h.y) * 747796405u;
    float n = float((m >> 16) ^ (m & 0xFFFFu)) / 65535.0 - 0.5;
    // red and green dimmed more than blue toward the corners, grain over all
    c = c * (1.0 - k * vec3(1.5, 1.3, 0.9)) + n * 0.04 * postfx;
    outColor = vec4(clamp(c, 0.0, 1.0), 1.0);
}

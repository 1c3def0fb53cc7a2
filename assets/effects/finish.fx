// Second pass: edges smoothed, grain, vignette, frost (docs/effects).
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
vec3 F(ivec2 p) { return texelFetch(texture0, p, 0).rgb; }
void main() {
    ivec2 q = ivec2(gl_FragCoord.xy);
    vec3 Y = vec3(0.299, 0.587, 0.114), c = F(q), N = F(q - ivec2(0, 1)), S = F(q + ivec2(0, 1));
    vec3 W = F(q - ivec2(1, 0)), E = F(q + ivec2(1, 0));
    // across-edge contrast of the neighbours; where it is high, a quarter of each
    // neighbour along the edge (a step's corner takes from both of its sides)
    float v = abs(dot(S - N, Y)), a = abs(dot(E - W, Y));
    c += (0.25 * (v > a ? W + E : N + S) - 0.5 * c) * clamp(max(v, a) * 10.0 - 0.5, 0.0, 1.0) * min(postfx, 1.0);
    vec2 d = uv - 0.5;
    float k = dot(d, d) * postfx;
    uvec2 h = uvec2(q) * uvec2(1664525u, 1013904223u) + grain;
    uint r = (h.x ^ h.y) * 747796405u;
    float z = float((r >> 16) ^ (r & 0xFFFFu)) / 65535.0 - 0.5;
    c = c * (1.0 - k * vec3(1.5, 1.3, 0.9)) + z * 0.016 * postfx;
    outColor = vec4(clamp(c, 0.0, 1.0), 1.0);
}

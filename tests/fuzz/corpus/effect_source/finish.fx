// Second post pass: a finishing touch of slight colour fringes, grain and a
// vignette, animated by time and faded in by postfx.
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
void main() { gl_Position = vec4(inPosition, 1.0); uv = inTexCoord; }
@fragment
in vec2 uv;
out vec4 outColor;
float hash(vec2 q) { return fract(sin(dot(q, vec2(12.9898, 78.233))) * 43758.5453); }
void main() {
    vec2 d = uv - 0.5;
    float k = dot(d, d);
    vec2 s = d * k * 0.012 * postfx;
    vec3 c;
    c.r = texture(texture0, uv + s).r;
    c.g = texture(texture0, uv).g;
    c.b = texture(texture0, uv - s).b;
    float n = hash(uv * 733.0 + fract(time * 0.37) * 91.0) - 0.5;
    c += n * 0.035 * postfx;
    c *= mix(1.0, 1.0 - k * 1.1, postfx);
    outColor = vec4(clamp(c, 0.0, 1.0), 1.0);
}

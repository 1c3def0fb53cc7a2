// First post pass: the frame over the face, which flashes in when BGVal drops
// to 1 and fades as it climbs; a soft glow and ripple, stronger while Intense is low.
@common
uniform sampler2D texture0;
uniform sampler2D texture2;
uniform float BGVal;
uniform float Intense;
uniform float time;
@technique PostProcess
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
void main() {
    float drive = 50.0 / max(Intense, 1.0);
    float t = fract(time * 0.05) * 6.2831853;
    vec2 p = uv + vec2(sin(uv.y * 31.0 + t * 9.0), cos(uv.x * 23.0 + t * 7.0)) * 0.0012 * drive;
    vec3 c = texture(texture0, p).rgb;
    float r = 0.0035 + 0.0025 * drive;
    vec3 g = texture(texture0, p + vec2(r, r * 1.7)).rgb + texture(texture0, p - vec2(r, r * 1.7)).rgb
           + texture(texture0, p + vec2(r * 1.7, -r)).rgb + texture(texture0, p - vec2(r * 1.7, -r)).rgb;
    c += g * (0.06 + 0.1 * drive);
    float f = 1.6 / (max(BGVal, 0.0) + 0.6);
    vec3 face = texture(texture2, uv + vec2(0.0, 0.004 * sin(t * 3.0))).rgb * min(f, 1.0) * 0.85;
    c = 1.0 - (1.0 - clamp(c, 0.0, 1.0)) * (1.0 - face);
    outColor = vec4(c, 1.0);
}

// First post pass: the frame over the face, which flashes in when BGVal drops
// to 1 and fades as it climbs; a soft glow and ripple, stronger while Intense is low.
// What is the same for every pixel is worked out once per vertex (flat).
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
flat out float ripple, phaseY, phaseX, reach, glow, faceShift, faceGain;
void main() {
    gl_Position = vec4(inPosition, 1.0);
    uv = inTexCoord;
    float drive = 50.0 / max(Intense, 1.0);
    float t = fract(time * 0.05) * 6.2831853;
    ripple = 0.0012 * drive;
    phaseY = t * 9.0;
    phaseX = t * 7.0;
    reach = 0.0035 + 0.0025 * drive;
    glow = 0.06 + 0.1 * drive;
    faceShift = 0.004 * sin(t * 3.0);
    faceGain = min(1.6 / (max(BGVal, 0.0) + 0.6), 1.0) * 0.6;
}
@fragment
in vec2 uv;
flat in float ripple, phaseY, phaseX, reach, glow, faceShift, faceGain;
out vec4 outColor;
void main() {
    vec2 p = uv + vec2(sin(uv.y * 31.0 + phaseY), cos(uv.x * 23.0 + phaseX)) * ripple;
    vec3 c = texture(texture0, p).rgb;
    float r = reach;
    vec3 g = texture(texture0, p + vec2(r, r * 1.7)).rgb + texture(texture0, p - vec2(r, r * 1.7)).rgb
           + texture(texture0, p + vec2(r * 1.7, -r)).rgb + texture(texture0, p - vec2(r * 1.7, -r)).rgb;
    c += g * glow;
    // The face moves only up and down and is as wide as the frame: its columns sit on
    // our pixel centres, so two rows blended by hand make the filtered sample.
    ivec2 size = textureSize(texture2, 0);
    float y = (uv.y + faceShift) * float(size.y) - 0.5;
    float row = floor(y);
    int x = clamp(int(uv.x * float(size.x)), 0, size.x - 1);
    int above = clamp(int(row), 0, size.y - 1), below = clamp(int(row) + 1, 0, size.y - 1);
    vec3 face = mix(texelFetch(texture2, ivec2(x, above), 0).rgb, texelFetch(texture2, ivec2(x, below), 0).rgb,
                    y - row) * faceGain;
    c = 1.0 - (1.0 - clamp(c, 0.0, 1.0)) * (1.0 - face);
    outColor = vec4(c, 1.0);
}

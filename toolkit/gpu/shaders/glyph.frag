#version 450
// The run's colour weighted by the atlas coverage of exactly one texel.
layout(push_constant) uniform Frame {
    vec2 target_size;
    vec2 unused;
    vec4 color;
} frame;

layout(set = 0, binding = 0) uniform sampler2D atlas;
layout(location = 0) in vec2 atlas_texel;
layout(location = 0) out vec4 out_color;

void main() {
    float coverage = texelFetch(atlas, ivec2(floor(atlas_texel)), 0).r;
    out_color = vec4(frame.color.rgb, frame.color.a * coverage);
}

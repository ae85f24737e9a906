#version 450
// Glyph quads in physical pixels, y down, mapped to clip space.
layout(push_constant) uniform Frame {
    vec2 target_size;
    vec2 unused;
    vec4 color;
} frame;

layout(location = 0) in vec2 position;
layout(location = 1) in vec2 texel;
layout(location = 0) out vec2 atlas_texel;

void main() {
    atlas_texel = texel;
    gl_Position = vec4(position / frame.target_size * 2.0 - 1.0, 0.0, 1.0);
}

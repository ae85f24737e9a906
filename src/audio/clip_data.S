// The bytes of the clip file, unchanged, as the constant array CLIP_MP3
// (declared in clip.hpp). CLIP_MP3_PATH comes from the build.
	.section .rodata.clip_mp3,"a",@progbits
	.globl CLIP_MP3
	.type CLIP_MP3, @object
CLIP_MP3:
	.incbin CLIP_MP3_PATH
clip_mp3_end:
	.size CLIP_MP3, clip_mp3_end - CLIP_MP3

// The declared length is fixed: a clip file of any other size stops the build.
	.if clip_mp3_end - CLIP_MP3 - 2954135
	.error "the clip file is not 2,954,135 bytes long"
	.endif

// No executable stack is needed.
	.section .note.GNU-stack,"",@progbits

@ The banner's palette and tiles, converted at build time from the drawing.
        .section .banner.palette, "a", %progbits
        .balign 4
        .incbin "banner_palette.bin"
        .section .banner.tiles, "a", %progbits
        .balign 4
        .incbin "banner_tiles.bin"

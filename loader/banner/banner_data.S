@ The banner's palette and tiles, converted at build time from the drawing.
        .section .banner.palette, "a", %progbits
        .incbin "banner_palette.bin"
        .section .banner.tiles, "a", %progbits
        .incbin "banner_tiles.bin"

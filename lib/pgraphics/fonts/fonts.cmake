# The faces the program carries, embedded from the installed Debian font
# packages (scripts/install-deps.sh installs them). Each package's licence
# text lies beside this file:
#   "LCD"                  DSEG7 Classic Regular       fonts-dseg (OFL 1.1)      fonts-dseg.copyright
#   "LCD (Alternate)"      DSEG14 Classic Regular/Bold fonts-dseg (OFL 1.1)      fonts-dseg.copyright
#   "Bitstream Vera Sans"  Vera.ttf, VeraBd.ttf        ttf-bitstream-vera        ttf-bitstream-vera.copyright
#   "Default Internal"     Tuffy.ttf, Tuffy_Bold.ttf   fonts-tuffy (public domain) fonts-tuffy.copyright
# The arrays are declared in the generated headers PGFontData*.h.

set(pgraphics_fonts
  PGFontDataLcd               dseg/DSEG7Classic-Regular.ttf
  PGFontDataLcdAlternate      dseg/DSEG14Classic-Regular.ttf
  PGFontDataLcdAlternateBold  dseg/DSEG14Classic-Bold.ttf
  PGFontDataVera              ttf-bitstream-vera/Vera.ttf
  PGFontDataVeraBold          ttf-bitstream-vera/VeraBd.ttf
  PGFontDataTuffy             tuffy/Tuffy.ttf
  PGFontDataTuffyBold         tuffy/Tuffy_Bold.ttf)

set(DRIVALTO_FONT_DIR /usr/share/fonts/truetype CACHE PATH "Where the Debian font packages install their TrueType files")
while(pgraphics_fonts)
  list(POP_FRONT pgraphics_fonts symbol file)
  if(NOT EXISTS ${DRIVALTO_FONT_DIR}/${file})
    message(FATAL_ERROR "${DRIVALTO_FONT_DIR}/${file} is missing: run scripts/install-deps.sh")
  endif()
  drivalto_embed_resource(pgraphics SYMBOL ${symbol} FILE ${DRIVALTO_FONT_DIR}/${file})
endwhile()

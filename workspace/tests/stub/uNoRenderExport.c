/* A shared library that loads but lacks the SVG library's export. */
int quillora_svg_version(void) { return 1; }

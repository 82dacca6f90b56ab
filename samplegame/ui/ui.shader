// The shaders the client and the sample user interface draw their 2D
// screen with.

white
{
	{
		map *white
		blendFunc GL_SRC_ALPHA GL_ONE_MINUS_SRC_ALPHA
		rgbGen vertex
	}
}

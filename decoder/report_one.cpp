// Written by the decoder work in progress.

// In the API library: the states of the media pipeline's elements (zul.media). Bodies in
// media/video/pipeline/VideoSettingsBodies.cpp.

//@typed
package zul.media {

  public class States {
    public static const INVALID:uint = 0;
    public static const READY:uint = 1;
    public static const PROCESSING:uint = 2;
    public static const PAUSED:uint = 16;
    public static const PLAYING:uint = 32;
    public static const SEEKING:uint = 48;
    public function States();
  }
}

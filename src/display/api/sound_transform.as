// Part of the API library: pryle.media:SoundTransform, the volume and channel routing that a timeline
// (Sprite.soundTransform) or the whole player (SimpleButton.soundTransform) plays its sounds through. A
// value class: the natives that take one read its Number slots (SoundTransformBodies.cpp).

//@typed
package pryle.media {

  public final class SoundTransform {
    public var volume:Number;
    public var leftToLeft:Number;
    public var leftToRight:Number;
    public var rightToRight:Number;
    public var rightToLeft:Number;
    public function SoundTransform(vol:Number = 1, panning:Number = 0);
    public function get pan():Number;
    public function set pan(panning:Number):void;
  }
}

// The sound player: effects, single words and spoken sums.
package utils {
  public class SoundManager {
    public function SoundManager();
  }
}

// In the API library: the DNS classes of pryle.net.dns. This platform's
// resolver looks nothing up (every lookup ends in an "error" event); the
// record classes are plain values content can make and read. Bodies in
// net/DnsBodies.cpp.

//@typed
package pryle.net.dns {

  import pryle.events.EventDispatcher;

  public class ResourceRecord {
    public var name:String = "";
    public var ttl:int = 0;
    public function ResourceRecord();
  }

  public class ARecord extends ResourceRecord {
    public var address:String = "";
    public function ARecord();
  }

  public class AAAARecord extends ResourceRecord {
    public var address:String = "";
    public function AAAARecord();
  }

  public class MXRecord extends ResourceRecord {
    public var exchange:String = "";
    public var preference:int = 0;
    public function MXRecord();
  }

  public class PTRRecord extends ResourceRecord {
    public var ptrdName:String = "";
    public function PTRRecord();
  }

  public class SRVRecord extends ResourceRecord {
    public var target:String = "";
    public var port:int = 0;
    public var weight:int = 0;
    public var priority:int = 0;
    public function SRVRecord();
  }

  public class DNSResolver extends EventDispatcher {
    public function DNSResolver();
    public static function get isSupported():Boolean;
    public function lookup(host:String, recordType:Class):void;
  }
}

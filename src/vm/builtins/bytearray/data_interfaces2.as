// Part of the builtin library (see builtin.as for the whole): the second data input and output interfaces (classes 51 and 52).
// Files are listed in class-index order in src/vm/CMakeLists.txt; each is one
// script whose initialiser defines its classes.

//@typed
package pryle.utils {

  [Index(51)]
  public interface IDataInput2 extends IDataInput {
  }

  [Index(52)]
  public interface IDataOutput2 extends IDataOutput {
  }
}
